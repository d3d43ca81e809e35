export { UnmatchedReview, unmatchedKey } from "./Review";
export { CandidateSearch, type Candidate } from "./CandidateSearch";
